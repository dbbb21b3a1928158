#pragma once

class QTextEdit;
class QPlainTextEdit;

// Tab and Shift+Tab move the focus on from a text box as from any other
// control, so the keyboard is never trapped in it; Ctrl+Tab types a tab.
void letTabMoveFocus(QTextEdit *edit);
void letTabMoveFocus(QPlainTextEdit *edit);
