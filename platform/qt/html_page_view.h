// HtmlPageView: the view of the upgrades window's HTML description pages, in the shape of the
// browser control that window drives: navigate to a local file, the page's location, and
// print without a dialog.
//
// The pages are simple HTML that the site and the suite write (tables, background colours,
// font sizes, bold text, links), which Qt's rich-text engine in QTextBrowser draws; no browser
// engine is needed, and nothing runs scripts or fetches from the network: a page's pictures
// come only from files beside it. A link to another local page navigates in place; other links
// are not followed. Printing goes through Qt Print Support to the system's default printer
// (CUPS) without asking, or into a PDF file (tests, a machine without a printer).
//
// GUI thread only, like every widget.
#pragma once

#include <QTextBrowser>
#include <string>

class QPrinter;

namespace platform::qt {

class HtmlPageView : public QTextBrowser {
 public:
  explicit HtmlPageView(QWidget* parent = nullptr);

  // Shows the HTML file at `path`, spelt as the suite spells paths (either separator, a drive
  // letter, any letter case of an existing file: ResolvePath). False, keeping the page shown
  // before, when the file cannot be read. The view's accessible name becomes the page's title
  // (its file name when it has none).
  bool Navigate(const std::string& path);
  // The host path of the page shown; empty before the first page.
  std::string LocationPath() const;

  // Prints the page shown on the default printer, without a dialog. False when no page is
  // shown, the system has no default printer, or the printer reports an error.
  bool PrintToDefaultPrinter();
  // Prints the page shown into a PDF file at `path` (a host path), replacing it. False when
  // no page is shown or the file cannot be written.
  bool PrintToPdf(const std::string& path);

 private:
  bool PrintOn(QPrinter& printer);
};

}  // namespace platform::qt
