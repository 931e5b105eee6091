#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "serial/gen_alg.h"

namespace serial {
namespace {

TEST(TStackTest, PopsInReverseOrderOfPushes) {
  int a = 1, b = 2, c = 3;
  TStack stack;
  EXPECT_TRUE(stack.IsEmpty());
  stack.Push(&a);
  stack.Push(&b);
  stack.Push(&c);
  EXPECT_FALSE(stack.IsEmpty());
  EXPECT_EQ(stack.Pop(), &c);
  EXPECT_EQ(stack.Pop(), &b);
  stack.Push(&c);
  EXPECT_EQ(stack.Pop(), &c);
  EXPECT_EQ(stack.Pop(), &a);
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(TStackTest, PopOnEmptyRaisesStackIsEmpty) {
  int a = 1;
  TStack stack;
  for (int round = 0; round < 2; ++round) {
    try {
      stack.Pop();
      FAIL() << "Pop on an empty stack returned";
    } catch (const EGenericAlg& e) {
      EXPECT_STREQ(e.what(), "Stack is empty");
    }
    stack.Push(&a);
    EXPECT_EQ(stack.Pop(), &a);
  }
}

TEST(TStackTest, DestructionFreesNodesButNotItems) {
  // Checked by the sanitizer builds: a leaked node or an item freed by the
  // stack (then freed again here) fails them.
  std::vector<std::unique_ptr<int>> items;
  {
    TStack stack;
    for (int i = 0; i < 3; ++i) {
      items.push_back(std::make_unique<int>(i));
      stack.Push(items.back().get());
    }
    EXPECT_EQ(*static_cast<int*>(stack.Pop()), 2);
  }
  EXPECT_EQ(*items[0] + *items[1], 1);
}

}  // namespace
}  // namespace serial
