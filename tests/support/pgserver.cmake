# A private PostgreSQL 15 server on loopback for tests that need a real
# database server (see pgserver.h), and the test of that fixture itself.
add_library(hvi_pgserver STATIC
    ${CMAKE_CURRENT_LIST_DIR}/pgserver.h
    ${CMAKE_CURRENT_LIST_DIR}/pgserver.cpp)
target_include_directories(hvi_pgserver PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(hvi_pgserver PUBLIC Qt6::Core Qt6::Sql Qt6::Test)

qt_add_executable(tst_pgserver ${CMAKE_CURRENT_LIST_DIR}/tst_pgserver.cpp)
target_link_libraries(tst_pgserver PRIVATE hvi_pgserver Qt6::Test)
add_test(NAME tst_pgserver COMMAND tst_pgserver)
set_tests_properties(tst_pgserver PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 120)
