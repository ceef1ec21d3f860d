# Fails when the table of rows in DOC (between "<!-- rows: begin -->" and "<!-- rows: end -->")
# is not what TOOL prints from the table in tests/rows.cpp. Nothing is written: the docs change
# only by hand, with what the tool prints pasted in.
#   cmake -DTOOL=build/tests/rows_table -DDOC=docs/testing.md -P tests/rows_in_docs.cmake
execute_process(COMMAND ${TOOL} OUTPUT_VARIABLE printed RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR printed STREQUAL "")
  message(FATAL_ERROR "${TOOL} printed no table (status ${status})")
endif()
file(READ ${DOC} doc)
string(FIND "${doc}" "<!-- rows: begin -->\n" begin)
string(FIND "${doc}" "<!-- rows: end -->" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
  message(FATAL_ERROR "${DOC} has no \"<!-- rows: begin -->\" line before a \"<!-- rows: end -->\"")
endif()
string(LENGTH "<!-- rows: begin -->\n" marker)
math(EXPR begin "${begin} + ${marker}")
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${doc}" ${begin} ${length} shown)
if(NOT shown STREQUAL printed)
  message(FATAL_ERROR "The table of rows in ${DOC} is not the one in tests/rows.cpp. "
                      "Put this between its markers (${TOOL} prints it):\n${printed}")
endif()
message(STATUS "${DOC} shows the table of rows as tests/rows.cpp declares it")
