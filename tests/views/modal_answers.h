// Answers to the boxes and file dialogs of the views, given through the modal hook: each dialog gets
// the next answer of a queue, what it showed is noted, and a dialog nobody expected fails the test.
// Header-only.
//
//   view_test::Dialogs dialogs;
//   dialogs.answers = {Dialogs::Choose("/tmp/x/a.txt"), Dialogs::Return(QMessageBox::Ok)};
//   button->click();  dialogs.seen[1].text ...
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <gtest/gtest.h>

#include "ui/ui_modal.h"

namespace view_test {

class Dialogs {
public:
    using Answer = std::function<int(QDialog *)>;
    struct Seen {
        QString title;
        // A box.
        QString text;
        int icon = 0;
        int buttons = 0;
        // A file dialog: its mode, filters and what it proposed when it opened.
        bool file_dialog = false;
        int file_mode = 0;
        int accept_mode = 0;
        bool dirs_only = false;
        QStringList filters;
        QString proposed;
        QString directory;
    };

    Dialogs()
    {
        UiSetModalHook([this](QDialog *d) {
            Seen s;
            s.title = d->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(d)) {
                s.text = box->text();
                s.icon = box->icon();
                s.buttons = int(box->standardButtons());
            }
            if (auto *fd = qobject_cast<QFileDialog *>(d)) {
                s.file_dialog = true;
                s.file_mode = fd->fileMode();
                s.accept_mode = fd->acceptMode();
                s.dirs_only = fd->testOption(QFileDialog::ShowDirsOnly);
                s.filters = fd->nameFilters();
                s.proposed = fd->selectedFiles().value(0);
                s.directory = fd->directory().absolutePath();
            }
            seen.push_back(s);
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected dialog " << s.title.toStdString() << ": " << s.text.toStdString();
                return int(QDialog::Rejected);
            }
            const Answer a = answers.front();
            answers.pop_front();
            return a(d);
        });
    }
    ~Dialogs() { UiSetModalHook(nullptr); }
    Dialogs(const Dialogs &) = delete;
    Dialogs &operator=(const Dialogs &) = delete;

    static Answer Return(int r)
    {
        return [r](QDialog *) { return r; };
    }
    // A file dialog accepted with that path chosen.
    static Answer Choose(const std::string &path)
    {
        return [path](QDialog *d) {
            auto *fd = qobject_cast<QFileDialog *>(d);
            EXPECT_NE(fd, nullptr) << "not a file dialog: " << d->windowTitle().toStdString();
            if (fd == nullptr)
                return int(QDialog::Rejected);
            fd->selectFile(QString::fromStdString(path));
            return int(QDialog::Accepted);
        };
    }

    std::deque<Answer> answers;
    std::vector<Seen> seen;
};

}  // namespace view_test
