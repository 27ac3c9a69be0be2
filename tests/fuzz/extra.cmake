# Replays every fuzz corpus through its harness as an ordinary test (built without libFuzzer: a
# small driver feeds each corpus file to LLVMFuzzerTestOneInput).
file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.fuzz.cpp)
foreach(src ${fuzz_srcs})
    get_filename_component(name ${src} NAME)
    string(REPLACE ".fuzz.cpp" "" name ${name})
    add_executable(replay_${name} ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    set_target_properties(replay_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(replay_${name} PRIVATE quorvel_app quorvel_remote)
    add_test(NAME fuzz_replay_${name}
             COMMAND replay_${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
endforeach()
