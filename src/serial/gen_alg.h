// Small generic containers for the serial component.
//
// TStack holds untyped items in a singly linked list; the serial port keeps
// its pending overlapped operations on one, newest on top. The stack owns its
// nodes, never its items: whoever pushes an item frees it after popping it.
#pragma once

#include <stdexcept>

namespace serial {

/// Failure of a generic container (popping an empty stack).
class EGenericAlg : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Abstract base of the containers.
class TGenericStruct {
 public:
  virtual ~TGenericStruct() = default;
  /// True when the structure holds no item.
  virtual bool IsEmpty() const = 0;
};

/// Last in, first out list of untyped items. Not thread-safe: one thread uses it.
class TStack : public TGenericStruct {
 public:
  TStack() = default;
  /// Frees the nodes that remain, not the items they hold.
  ~TStack() override;
  TStack(const TStack&) = delete;
  TStack& operator=(const TStack&) = delete;

  /// Puts `item` on top.
  void Push(void* item);
  /// Removes and returns the top item; raises EGenericAlg "Stack is empty" when empty.
  void* Pop();
  bool IsEmpty() const override { return top_ == nullptr; }

 private:
  struct Node {
    void* item;
    Node* next;
  };
  Node* top_ = nullptr;
};

}  // namespace serial
