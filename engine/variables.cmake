# The variable table: named float and integer numbers, read by the evaluator
# and written by the shell, the tick and the ops.
add_library(qz_variables STATIC ${CMAKE_CURRENT_SOURCE_DIR}/variable_table.cpp)
target_link_libraries(qz_variables PUBLIC qz_common)

qz_add_test(variable_table_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/variable_table_test.cpp
  LIBS qz_variables)
