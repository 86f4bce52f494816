// The HTML page view with local pages written the way the suite writes them: tables and
// background colours drawn, the location, links, and printing into a PDF file read back with
// pdftotext.
#include "platform/qt/html_page_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPrinterInfo>
#include <QUrl>
#include <string>

#include "platform/qt/tests/qt_test_support.h"

namespace platform::qt::testing {
namespace {

// Exactly the bgcolor values of the two tables in kUpToDatePage; PixelsOf counts only exact
// matches.
constexpr QRgb kHeaderGround = qRgb(0xC6, 0xC6, 0xC6);
constexpr QRgb kTextGround = qRgb(0xEE, 0xEE, 0xEE);

// The layout of the application's own pages: a grey header table, a lighter text table.
const char kUpToDatePage[] =
    "<html><body>"
    "<table width=\"100%\" bgcolor=\"#C6C6C6\"><tr><td><font size=\"+2\"><b>Congratulations!"
    "</b></font></td></tr></table>"
    "<table width=\"95%\" bgcolor=\"#EEEEEE\" align=\"center\"><tr><td><font size=\"-1\">"
    "Your system is up to date as of&nbsp;December 16, 2026.</font></td></tr>"
    "<tr><td>Click on the <b>Refresh List</b> button above to see if your computer is still "
    "up to date.</td></tr></table>"
    "<p><a href=\"default.htm\">Missing upgrade information</a></p>"
    "</body></html>";

// Writes two pages under the host root: one laid out like the application's own pages, and the one
// its link points to.
class HtmlPageViewTest : public platform::testing::HostRootTest {
 protected:
  void SetUp() override {
    HostRootTest::SetUp();
    // Stored with lowercase names; the first test navigates with a drive-letter path and uppercase
    // NONEW.HTM and expects this file.
    WriteRootFile("drives/c/QUORVEL/AZU/freshapp/nonew.htm", kUpToDatePage);
    WriteRootFile("drives/c/QUORVEL/AZU/freshapp/default.htm",
                  "<html><body><p>The detailed information for this upgrade is not "
                  "available.</p></body></html>");
    // A fixed size so the grab and the screenshot comparison are repeatable.
    m_view.resize(480, 260);
  }

  std::string PagePath(const char* name) const {
    return PathOf(std::string("drives/c/QUORVEL/AZU/freshapp/") + name);
  }

  HtmlPageView m_view;
};

// Counts the pixels equal to `colour`, walking every pixel of the image.
int PixelsOf(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) == colour) ? 1 : 0;
  }
  return count;
}

TEST_F(HtmlPageViewTest, ShowsALocalPageWithItsTablesAndColours) {
  ASSERT_TRUE(m_view.Navigate("c:\\QUORVEL\\AZU\\freshapp\\NONEW.HTM"));
  EXPECT_EQ(m_view.LocationPath(), PagePath("nonew.htm"));
  const QImage shown = m_view.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // More than 1000 pixels of each colour shows that both table backgrounds were drawn, not just
  // the text.
  EXPECT_GT(PixelsOf(shown, kHeaderGround), 1000);
  EXPECT_GT(PixelsOf(shown, kTextGround), 1000);
  ExpectScreenshot(&m_view, "platform_qt/html_page.png");
}

TEST_F(HtmlPageViewTest, PrintsThePageIntoAPdfFile) {
  ASSERT_TRUE(m_view.Navigate(PagePath("nonew.htm")));
  const std::string pdf = PathOf("temp/page.pdf");
  ASSERT_TRUE(m_view.PrintToPdf(pdf));
  const std::string text = PathOf("temp/page.txt");
  // -layout keeps each line's words together, so the phrases below can be found as printed.
  ASSERT_TRUE(RunTool("/usr/bin/pdftotext", {"-layout", pdf, text}));
  const std::string printed = ReadRootFile("temp/page.txt");
  EXPECT_NE(printed.find("Congratulations!"), std::string::npos) << printed;
  EXPECT_NE(printed.find("December 16, 2026."), std::string::npos) << printed;
  EXPECT_NE(printed.find("Click on the Refresh List button above"), std::string::npos) << printed;
}

TEST_F(HtmlPageViewTest, AMissingPageKeepsThePageShown) {
  // Before any navigation there is nothing to print, and a missing page leaves the location empty.
  EXPECT_FALSE(m_view.PrintToPdf(PathOf("temp/nothing.pdf")));
  EXPECT_FALSE(m_view.Navigate("c:\\QUORVEL\\AZU\\freshapp\\outofbox.htm"));
  EXPECT_EQ(m_view.LocationPath(), "");
  ASSERT_TRUE(m_view.Navigate(PagePath("nonew.htm")));
  // A directory is refused, and the page already shown stays the location.
  EXPECT_FALSE(m_view.Navigate(PathOf("drives/c/QUORVEL")));  // a directory
  EXPECT_EQ(m_view.LocationPath(), PagePath("nonew.htm"));
}

TEST_F(HtmlPageViewTest, LocalLinksNavigateAndOthersAreNotFollowed) {
  ASSERT_TRUE(m_view.Navigate(PagePath("nonew.htm")));
  // Emitting the signal stands in for a click; an http link is not followed and the location stays
  // put.
  emit m_view.anchorClicked(QUrl("http://updates.invalid/upgrade.htm"));
  EXPECT_EQ(m_view.LocationPath(), PagePath("nonew.htm"));
  // A relative link resolves against the current page's directory.
  emit m_view.anchorClicked(QUrl("default.htm"));
  EXPECT_EQ(m_view.LocationPath(), PagePath("default.htm"));
  EXPECT_NE(m_view.toPlainText().toStdString().find("not available"), std::string::npos);
}

TEST_F(HtmlPageViewTest, WithoutADefaultPrinterPrintingFails) {
  // Only meaningful where no default printer exists; otherwise the test is skipped.
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a printer";
  ASSERT_TRUE(m_view.Navigate(PagePath("nonew.htm")));
  EXPECT_FALSE(m_view.PrintToDefaultPrinter());
}

}  // namespace
}  // namespace platform::qt::testing
