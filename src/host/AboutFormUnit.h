// The About window: product title by mode, version, maker.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orv {

class TInterfaceMode;

// Fixed-size modal window; captions follow the mode.
class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(const TInterfaceMode& mode, QWidget* parent = nullptr);

 private:
  void FormCreate(const TInterfaceMode& mode);

  QLabel* Image1_ = nullptr;
  QLabel* lblAppTitle_ = nullptr;
  QLabel* lblVersion_ = nullptr;
  QLabel* lblCopyright_ = nullptr;
  QLabel* lblCompany_ = nullptr;
  QPlainTextEdit* mmo_ = nullptr;
  QPushButton* btnOK_ = nullptr;
};

// Creates the About window without owner (centred on the screen), runs it
// modally and frees it when it closes.
void ShowAboutForm(const TInterfaceMode& mode);

}  // namespace orv
