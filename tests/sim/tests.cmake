mp_add_test(sim_model_test
  SOURCES sim/modem_test.cpp sim/call_test.cpp sim/personality_test.cpp
  LIBS mp_sim_core
  LABELS sim)

mp_add_test(sim_device_test
  SOURCES sim/device_test.cpp
  LIBS mp_sim
  LABELS sim)

# Real time on 127.0.0.1, well under a second per case.
mp_add_test(sim_rfc2217_server_test
  SOURCES sim/rfc2217_server_test.cpp
  LIBS mp_sim
  LABELS sim)
