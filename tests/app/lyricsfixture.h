#pragma once

#include "formfixture.h"
#include "tbutton.h"
#include "tfilelistbox.h"
#include "tpanel.h"

#include <QListWidgetItem>
#include <QPlainTextEdit>
#include <QStringList>
#include <string>

// Choosing lyrics files as a user does, and what the lyrics column shows.
class LyricsFixture
{
public:
    explicit LyricsFixture(TForm1 &form)
        : m_form(form)
    { }

    void choose(const QString &name) { chooseInList(m_form.FileListBox3, name); }

    void close() { m_form.BitBtn1->userClick(); }

    QStringList memoLines() const
    {
        const QString text = m_form.Memo1->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    // The lyrics on screen in place of the browser, with CLOSE below.
    bool lyricsShown() const
    {
        return m_form.Panel3->isHidden() && !m_form.Memo1->isHidden()
            && !m_form.BitBtn1->isHidden();
    }
    bool browserShown() const
    {
        return !m_form.Panel3->isHidden() && m_form.Memo1->isHidden() && m_form.BitBtn1->isHidden();
    }

private:
    TForm1 &m_form;
};
