# The browser view in headless Chromium through WebDriver (label "browser"): the control on the
# demo board with a simulated treatment, quorvel-view, and the page as a user sees it.
if(TARGET quorvel-view)
    add_executable(view-test-site ${CMAKE_SOURCE_DIR}/tests/browser/make_site.cpp)
    set_target_properties(view-test-site PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                          ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(view-test-site PRIVATE quorvel_view)
    add_dependencies(view-test-site quorvel-view quorvel-control quorvel-sim)
    add_test(NAME browser_view
             COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/browser/view_test.py
                     --bin ${CMAKE_BINARY_DIR} --assets ${CMAKE_SOURCE_DIR}/view/assets)
    set_tests_properties(browser_view PROPERTIES LABELS browser RUN_SERIAL TRUE TIMEOUT 300)
endif()
