# Every library comes from Debian's packages (scripts/install-deps).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network WebSockets Concurrent Gui Widgets Svg Test)
# Qt Test defines, in every target that links it, the target's own source and build folders (for
# QFINDTESTDATA, which no test here uses). The tests' support is in a folder of its own and the test
# programs reuse its precompiled header, which g++ refuses where a definition differs: drop them.
get_target_property(_qt_test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
list(FILTER _qt_test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_qt_test_definitions}")
find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
find_package(ZXing REQUIRED)
find_library(ZXCVBN_LIBRARY NAMES libzxcvbn.a zxcvbn REQUIRED)
if(LOCKWREN_TESTS)
  find_package(GTest REQUIRED)
endif()
if(LOCKWREN_BENCH)
  find_package(benchmark REQUIRED)
endif()
qcoro_enable_coroutines()
