#pragma once

#include <QString>
#include <exception>
#include <functional>

// The message dialog: modal, centred, titled with the application title, one
// "OK" button. Returns when the user dismisses it.
void ShowMessage(const QString &message);

// The default failure display: a stop box titled with the application title.
// While one is open, further failures go to standard error.
void showFailure(const std::exception_ptr &failure);

// The failure's message with "." appended when it is not empty and its last
// character sorts after ".".
QString failureText(const QString &message);

// Replaces the dialogs with recorders (tests); an empty function restores them.
void setMessageSink(std::function<void(const QString &message)> sink);
void setFailureSink(std::function<void(const QString &text)> sink);

// The entry point of every event's handler: a failure escaping it reaches the
// failure display, and the timers wake around it (see TTimer).
void runGuarded(const std::function<void()> &handler);
