# Builds the Windows restorer twice more, in two folders, and compares both
# with the build's own: a time stamp or a path in the image would differ.
# cmake -DCOMPILER=... -DFLAGS=... -DSOURCES=... -DBUILT=<Roveri.exe> -DWORK=<folder> -P Reproducible.cmake
file(REMOVE_RECURSE "${WORK}")
file(SHA256 "${BUILT}" expected)
foreach(folder first second-with-a-longer-name)
    file(MAKE_DIRECTORY "${WORK}/${folder}")
    execute_process(COMMAND ${COMPILER} ${FLAGS} ${SOURCES} -o "${WORK}/${folder}/Roveri.exe"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "building the Windows restorer in ${folder} failed: ${result}")
    endif()
    file(SHA256 "${WORK}/${folder}/Roveri.exe" got)
    if(NOT got STREQUAL expected)
        message(FATAL_ERROR "the build in ${WORK}/${folder} differs from ${BUILT}")
    endif()
endforeach()
message(STATUS "three builds of Roveri.exe, one SHA-256: ${expected}")
