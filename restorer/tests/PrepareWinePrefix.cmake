# Makes the tests' own wine prefix anew, once per test run: a new prefix
# takes seconds to its first program, a prepared one half a second.
# cmake -DWINE=<wine64> -DPREFIX=<folder> -P PrepareWinePrefix.cmake
if(NOT EXISTS "${WINE}")
    message(FATAL_ERROR "wine64 is not installed (${WINE}; Debian: apt-get install wine64): "
        "the Windows restorer cannot be tested")
endif()
file(REMOVE_RECURSE "${PREFIX}")
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
set(ENV{LC_ALL} "C.UTF-8")
unset(ENV{DISPLAY})
execute_process(COMMAND "${WINE}" wineboot -i RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "wine could not make its prefix ${PREFIX}: ${result}")
endif()
get_filename_component(wine_folder "${WINE}" DIRECTORY)
# Its server writes the prefix's registry when it ends.
execute_process(COMMAND "${wine_folder}/wineserver" -w)
# One server for the whole run, and wine's services started by a first
# program, all off the tests' terminals: a server or a service that a test's
# program starts lingers after it with the terminal open. They end on their
# own half a minute after the last program.
execute_process(COMMAND sh -c "'${wine_folder}/wineserver' -p30 && '${WINE}' cmd /c exit"
    INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
