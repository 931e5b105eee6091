mp_add_test(app_batch_test SOURCES app/batch_test.cpp LIBS mp_app mp_serial LABELS "app;lineprobe")
mp_add_test(app_ports_test SOURCES app/ports_test.cpp LIBS mp_app mp_modem mp_sim LABELS "app;ports")
