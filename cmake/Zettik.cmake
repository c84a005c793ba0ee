# zettik_library(<name> [DEPS <targets...>])
# A subsystem library made of every .cpp/.h in the calling folder and its
# sub-folders.
function(zettik_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                         ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.h)
    # An executable's entry point lives beside its library but is not part of it.
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# zettik_add_test(<name> SOURCES <files...> LIBS <targets...> [GUI] [TIMEOUT <s>] [LABELS <l...>]
#                 [DEPENDS <targets...>])
# One Qt Test executable registered with CTest. GUI tests are left out when
# ZETTIK_GUI is off (always in the sanitizer build); DEPENDS names targets the
# test runs rather than links (executables, the data beside them). Every test
# runs with a private HOME so that it never touches the real user's settings or log.
function(zettik_add_test name)
    cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
    if(ARG_GUI AND NOT ZETTIK_GUI)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} zettik_testsupport Qt5::Test)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/run-isolated.sh $<TARGET_FILE:${name}>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(labels ${ARG_LABELS})
    if(ARG_GUI)
        list(APPEND labels gui)
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${labels}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ZETTIK_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZETTIK_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# Adds every direct sub-folder of the calling folder that has a CMakeLists.txt,
# so that a new tool, benchmark or test folder needs no edit elsewhere.
function(zettik_add_subdirs)
    file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(child ${children})
        if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()
