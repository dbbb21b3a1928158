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

    // The list was read before the test wrote its files, so it is read again
    // first, as a user would see it after a refresh.
    void choose(const QString &name)
    {
        m_form.FileListBox3->Update();
        const QList<QListWidgetItem *> items
            = m_form.FileListBox3->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        m_form.FileListBox3->userSelect(m_form.FileListBox3->row(items.front()));
    }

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
