// What every real-time end-to-end test shares: the programs it starts (each
// named by mp_add_e2e_test in tests/CMakeLists.txt as MP_<PROGRAM>), the
// child processes, and a temporary folder for its reports.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#ifndef MP_E2E
#error "an end-to-end test is added by mp_add_e2e_test, which names the programs it starts"
#endif
