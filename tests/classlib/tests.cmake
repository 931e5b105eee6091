mp_add_test(classlib_test
  SOURCES classlib/application_test.cpp classlib/controls_test.cpp classlib/thread_test.cpp
          classlib/view_test.cpp
  LIBS mp_classlib
  LABELS classlib)
