// Forms. Main thread only.
#include "classlib/form.h"

#include "classlib/application.h"

namespace classlib {

TForm::TForm() = default;

TForm::~TForm() {
  if (Application->MainForm() == this) Application->SetMainForm(nullptr);
}

void TForm::Close() {
  if (Application->MainForm() == nullptr || Application->MainForm() == this) {
    Application->Terminate();
  }
}

}  // namespace classlib
