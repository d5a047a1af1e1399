# SPDX-License-Identifier: MIT
# pytest over TESTS; its exit 5 (no tests collected) is a failure here too,
# since a test folder that collects nothing has lost its tests. A file left
# open for the collector to close fails the test that left it.
execute_process(COMMAND ${PYTHON} -m pytest -q -p no:cacheprovider -W error::ResourceWarning
                        -W error::pytest.PytestUnraisableExceptionWarning ${TESTS} RESULT_VARIABLE status)
if(status EQUAL 5)
  message(FATAL_ERROR "pytest collected no tests in ${TESTS}")
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "pytest failed: ${status}")
endif()
