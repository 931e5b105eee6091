#include <iostream>
#include "tests/answerprobe/fixture.h"
namespace answerprobe::testing_support {
namespace {
void Dump(const std::vector<std::string>& log) { for (auto& l : log) std::cout << "[" << l << "]\n"; }
TEST_F(AnswerTest, Mode0) { UseSim("standard"); Call(5000, 40000); form->RunAnswerTest(0); Dump(Log()); std::cout << platform::clock::NowMs() << "\n" << CallerOutput() << "\n"; }
TEST_F(AnswerTest, Mode1) { UseSim("standard"); Call(5000, 60000); form->RunAnswerTest(1); Dump(Log()); std::cout << platform::clock::NowMs() << "\n"; }
TEST_F(AnswerTest, Mode1Phone) { UseSim("phone"); Call(5000, 80000); form->RunAnswerTest(1); Dump(Log()); std::cout << platform::clock::NowMs() << "\n"; }
TEST_F(AnswerTest, Mode2) { UseSim("ignore-dtr"); Call(5000, 40000); form->RunAnswerTest(2); Dump(Log()); std::cout << platform::clock::NowMs() << "\n"; }
TEST_F(AnswerTest, Mode3) { UseSim("standard"); Call(5000, 40000); form->RunAnswerTest(3); Dump(Log()); std::cout << platform::clock::NowMs() << "\n"; }
}
}
