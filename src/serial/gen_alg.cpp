#include "serial/gen_alg.h"

namespace serial {

TStack::~TStack() {
  while (top_ != nullptr) {
    Node* node = top_;
    top_ = node->next;
    delete node;
  }
}

void TStack::Push(void* item) { top_ = new Node{item, top_}; }

void* TStack::Pop() {
  if (top_ == nullptr) throw EGenericAlg("Stack is empty");
  Node* node = top_;
  void* item = node->item;
  top_ = node->next;
  delete node;
  return item;
}

}  // namespace serial
