# Stand-in vendor libraries (NI-DAQmx, Advantech, BioDAQ), built as shared objects in the build
# folder's lib/ so that the drivers load them exactly as they would load the vendor's files. The
# plain NI-DAQmx stand-in is the chamber model's source (sim/model) built without the model. The I/O thread's tests form a separate executable labelled `thread`.
set(_io_fakes ${CMAKE_SOURCE_DIR}/tests/io/fakes)

function(_quorvel_fake_library name source)
    add_library(${name} SHARED ${source})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/sim/model)
    target_link_libraries(${name} PRIVATE Threads::Threads)
endfunction()

_quorvel_fake_library(fake_nidaqmx ${CMAKE_SOURCE_DIR}/sim/model/ChamberModel.cpp)
_quorvel_fake_library(fake_advantech ${_io_fakes}/FakeAdvantech.cpp)
_quorvel_fake_library(fake_biodaq ${_io_fakes}/FakeBioDaq.cpp)

set(_io_fake_defs
    QUORVEL_FAKE_NIDAQMX="$<TARGET_FILE:fake_nidaqmx>"
    QUORVEL_FAKE_ADVANTECH="$<TARGET_FILE:fake_advantech>"
    QUORVEL_FAKE_BIODAQ="$<TARGET_FILE:fake_biodaq>"
    QUORVEL_CHAMBER_MODEL_LIB="$<TARGET_FILE:quorvel_chamber_model>")
set(_io_fake_targets fake_nidaqmx fake_advantech fake_biodaq quorvel_chamber_model)

if(TARGET test_io)
    target_compile_definitions(test_io PRIVATE ${_io_fake_defs})
    add_dependencies(test_io ${_io_fake_targets})
endif()

file(GLOB _io_thread_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/io/thread/*.cpp)
if(_io_thread_srcs)
    add_executable(test_io_thread ${_io_thread_srcs} ${CMAKE_SOURCE_DIR}/tests/io/IoTestSupport.cpp)
    set_target_properties(test_io_thread PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_definitions(test_io_thread PRIVATE ${_io_fake_defs})
    target_include_directories(test_io_thread PRIVATE ${CMAKE_SOURCE_DIR}/tests/io)
    target_link_libraries(test_io_thread PRIVATE quorvel_io quorvel_testsupport GTest::gtest
                          GTest::gmock GTest::gtest_main)
    add_dependencies(test_io_thread ${_io_fake_targets})
    gtest_discover_tests(test_io_thread DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS thread
                                    ENVIRONMENT "QUORVEL_TEST_BIN=${CMAKE_BINARY_DIR}"
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
    # Building the I/O tests builds the thread tests too (the thread-sanitizer step builds
    # test_io and runs the tests labelled `thread`).
    if(TARGET test_io)
        add_dependencies(test_io test_io_thread)
    endif()
endif()

# The I/O benchmarks run against the stand-ins; bench/ is configured after tests/.
set_property(GLOBAL PROPERTY QUORVEL_IO_FAKE_DEFS "${_io_fake_defs}")
set_property(GLOBAL PROPERTY QUORVEL_IO_FAKE_TARGETS "${_io_fake_targets}")
function(_quorvel_io_bench_fakes)
    get_property(defs GLOBAL PROPERTY QUORVEL_IO_FAKE_DEFS)
    get_property(targets GLOBAL PROPERTY QUORVEL_IO_FAKE_TARGETS)
    foreach(b bench_io_cycle bench_io_periodic)
        if(TARGET ${b})
            target_compile_definitions(${b} PRIVATE ${defs})
            add_dependencies(${b} ${targets})
        endif()
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _quorvel_io_bench_fakes)
