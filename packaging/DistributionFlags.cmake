# The flags a distribution builds its packages with, for the release preset and
# the package check: hardening, and no trace of the build's folders in the
# programs. Appended to the ordinary variables of this scope, never to the
# user's cache entries, so that CMAKE_CXX_FLAGS given on the command line stay
# the user's own.
#
# The restorer's executable is exempt (restorer/program resets these
# variables): it is a static image without a dynamic loader, so position
# independence, RELRO and immediate binding have no meaning there, and it runs
# without the C library's stack-protector and fortify hooks to stay a few KB.
option(ZINTARO_DISTRIBUTION_FLAGS
    "Build with the distribution's hardening flags and without build paths" OFF)

# Nothing installed loads a library of ours, so an installed program needs no
# RPATH or RUNPATH (Qt's project setup would give it $ORIGIN:$ORIGIN/../lib).
set(CMAKE_SKIP_INSTALL_RPATH ON)

if(ZINTARO_DISTRIBUTION_FLAGS)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    string(JOIN " " zintaro_hardening
        -fstack-protector-strong -fstack-clash-protection -fcf-protection
        -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
        -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
    foreach(language C CXX)
        string(APPEND CMAKE_${language}_FLAGS " ${zintaro_hardening}")
        # _FORTIFY_SOURCE needs optimisation: every build type but Debug has it.
        foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
            string(APPEND CMAKE_${language}_FLAGS_${config} " -D_FORTIFY_SOURCE=2")
        endforeach()
    endforeach()
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,-z,relro,-z,now")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,-z,relro,-z,now")
endif()
