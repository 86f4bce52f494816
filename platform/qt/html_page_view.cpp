/*
 * A QTextBrowser that shows only local HTML files: it handles link clicks itself, resolves paths
 * with ResolvePath before loading, and prints the current page's document to the default printer
 * or to a PDF file through one shared routine.
 */
#include "platform/qt/html_page_view.h"

#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>

#include "platform/paths/paths.h"

namespace platform::qt {

HtmlPageView::HtmlPageView(QWidget* parent) : QTextBrowser(parent) {
  // Links are followed here, so that only local pages are.
  setOpenLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    // Links resolve against the current page, so "b.html" clicked on /docs/a.html opens
    // /docs/b.html; targets that are not local files are ignored.
    const QUrl target = source().resolved(link);
    if (target.isLocalFile()) Navigate(target.toLocalFile().toStdString());
  });
}

bool HtmlPageView::Navigate(const std::string& path) {
  const QFileInfo file(QString::fromStdString(ResolvePath(path)));
  if (!file.isFile() || !file.isReadable()) return false;
  setSource(QUrl::fromLocalFile(file.absoluteFilePath()), QTextDocument::HtmlResource);
  // Screen readers and the window tests name the view by the page it shows.
  setAccessibleName(documentTitle().isEmpty() ? file.fileName() : documentTitle());
  return true;
}

std::string HtmlPageView::LocationPath() const { return source().toLocalFile().toStdString(); }

bool HtmlPageView::PrintToDefaultPrinter() {
  const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
  if (defaultPrinter.isNull()) return false;
  QPrinter printer(defaultPrinter, QPrinter::HighResolution);
  return printer.isValid() && PrintOn(printer);
}

bool HtmlPageView::PrintToPdf(const std::string& path) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  // Success also needs a non-empty file at `path` once printing ends.
  return PrintOn(printer) && QFileInfo(QString::fromStdString(path)).size() > 0;
}

bool HtmlPageView::PrintOn(QPrinter& printer) {
  // An empty source means no page has been navigated to yet.
  if (source().isEmpty()) return false;
  document()->print(&printer);
  return printer.printerState() != QPrinter::Error;
}

}  // namespace platform::qt
