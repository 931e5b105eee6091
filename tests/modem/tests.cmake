mp_add_test(modem_exchange_test SOURCES modem/exchange_test.cpp LIBS mp_modem LABELS "modem;exchange")
mp_add_test(modem_waits_test SOURCES modem/waits_test.cpp LIBS mp_modem mp_test_support LABELS "modem;exchange")
