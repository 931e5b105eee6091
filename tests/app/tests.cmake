if(NOT WIN32)  # ttys, files and folders through POSIX calls
mp_add_test(app_batch_test SOURCES app/batch_test.cpp LIBS mp_app mp_serial LABELS "app;lineprobe")
endif()
