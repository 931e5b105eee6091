mp_add_test(answerprobe_explore_test SOURCES answerprobe/explore_test.cpp LIBS mp_answerprobe mp_sim mp_test_support LABELS "answerprobe")
