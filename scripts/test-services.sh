# Services that the tests need, started for the test run and stopped after it.
start_test_services() { :; }
stop_test_services() { :; }
