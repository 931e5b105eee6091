mp_add_test(app_batch_test SOURCES app/batch_test.cpp LIBS mp_app mp_serial LABELS "app;lineprobe")
mp_add_test(app_ports_test SOURCES app/ports_test.cpp LIBS mp_app mp_modem mp_sim LABELS "app;ports")
mp_add_test(app_progress_test SOURCES app/progress_test.cpp LIBS mp_app mp_callprobe mp_sim LABELS "app;callprobe")
