# Fails unless each man page in PAGES names "Zintaro VERSION" in its .TH line.
foreach(page IN LISTS PAGES)
    file(STRINGS ${page} header REGEX "^\\.TH ")
    if(NOT header MATCHES "\"Zintaro ${VERSION}\"")
        message(FATAL_ERROR "${page}: the .TH line does not name Zintaro ${VERSION}: ${header}")
    endif()
endforeach()
