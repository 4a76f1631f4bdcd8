# The shipped application (PROGRAM) must not read its servers or a certificate to trust from its
# environment: it holds no name of a sandbox setting, which the sandbox build (SANDBOX_PROGRAM)
# holds, so the search itself is shown to find them.
file(STRINGS "${SANDBOX_PROGRAM}" in_sandbox REGEX "LOCKWREN_SANDBOX_PERSONAL_SERVER")
if(NOT in_sandbox)
  message(FATAL_ERROR "the search finds no sandbox setting in ${SANDBOX_PROGRAM}")
endif()
file(STRINGS "${PROGRAM}" in_shipped REGEX "LOCKWREN_SANDBOX_")
if(in_shipped)
  message(FATAL_ERROR "${PROGRAM} reads sandbox settings: ${in_shipped}")
endif()
