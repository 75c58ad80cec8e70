// Files dropped onto the window from a file manager (text/uri-list with file:
// URLs). The page on top decides; the pointer shows whether it takes them.
#include "Unit1.h"

#include "StartFiles.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

// Sees the drags over the window and over the fields that would take a
// dragged text of their own (the edit fields): a drag of files always goes to
// the page as a whole, whatever control the pointer is over.
class DropTarget : public QObject {
public:
    explicit DropTarget(TForm1& form) : QObject(&form), form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return QObject::eventFilter(watched, event);
        }
        auto* drag = static_cast<QDropEvent*>(event);
        const QMimeData* data = drag->mimeData();
        if (!data || !data->hasUrls())
            return QObject::eventFilter(watched, event); // a text for a field: the field's own
        // Only a copy is ever accepted: the files are only read, and a move
        // accepted here would let the file manager delete them.
        const QStringList files =
            drag->possibleActions() & Qt::CopyAction ? form_.DroppedFiles(*data) : QStringList();
        if (files.isEmpty()) {
            drag->ignore();
            return true;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        if (event->type() == QEvent::Drop) {
            // The file manager's drag ends only when this returns: a box the
            // files raise (a file past the cut page's limit) must not hold
            // it. The page takes them on the next turn of the event loop,
            // unless the window has changed its page or started work since.
            const TForm1::Page page = form_.CurrentPage();
            QMetaObject::invokeMethod(
                &form_,
                [form = &form_, files, page] {
                    if (!form->IsBusy() && form->CurrentPage() == page)
                        form->DropFiles(files);
                },
                Qt::QueuedConnection);
        }
        return true;
    }

private:
    TForm1& form_;
};

// The local path of a file: URL of this machine; empty for anything else.
QString LocalFile(const QUrl& url)
{
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == "localhost"))
        return {};
    return url.toLocalFile();
}

} // namespace

void TForm1::CreateDropTarget()
{
    auto* target = new DropTarget(*this);
    for (QWidget* field : findChildren<QWidget*>())
        if (field->acceptDrops())
            field->installEventFilter(target);
    setAcceptDrops(true);
    installEventFilter(target);
}

QStringList TForm1::DroppedFiles(const QMimeData& data) const
{
    const Drop drop = CurrentRow().drop;
    const QList<QUrl> urls = data.urls();
    if (IsBusy() || urls.isEmpty() || drop == Drop::Refused || (drop == Drop::OneFile && urls.size() != 1))
        return {};
    QStringList files;
    for (const QUrl& url : urls) {
        const QString path = LocalFile(url);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            return {};
        files << path;
    }
    return files;
}

void TForm1::DropFiles(const QStringList& files)
{
    // A list of a split's parts opens as the join of them, on any page.
    if (files.size() == 1)
        if (const auto set = ReadListedSet(files.front())) {
            OpenListedSet(*this, *set);
            return;
        }
    if (const auto take = CurrentRow().takeDrop)
        take(*this, files);
}
