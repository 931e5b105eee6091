# The shared window part: its Port, Detect and Message Level menus, its log
# box, the device choices, Save Report, About.
mp_add_test(forms_window_test SOURCES forms/port_menu_test.cpp forms/log_box_test.cpp LIBS mp_forms mp_test_support mp_sim LABELS "forms")
if(NOT WIN32)  # saved choices of /dev paths, XDG folders and setenv: POSIX calls
mp_add_test(forms_device_menu_test SOURCES forms/device_menu_test.cpp LIBS mp_forms mp_test_support mp_sim LABELS "forms")
mp_add_test(forms_report_test SOURCES forms/report_about_test.cpp LIBS mp_forms LABELS "forms")
endif()
if(NOT WIN32)
mp_add_test(forms_modem_words_test SOURCES forms/modem_words_test.cpp LIBS mp_forms mp_test_support mp_sim LABELS "forms")
endif()
