/*
 * Renders record layouts on paper or into a PDF file. `render` sets up a 600-dot QPrinter for
 * either a PDF file or a named or default print queue. It then opens a QPainter on it and hands a
 * QtCanvas to the layout's draw callback. The canvas turns layout calls into painter operations in
 * device units, scaling line widths and pictures by the device resolution, and counts pages as the
 * layout starts new ones. Pictures are found through a thread-local folder pointer, which `render`
 * sets only while `draw` runs and clears on both its normal and exception paths.
 */
#include "ui/records/QtDocuments.h"

#include "ui/records/PastRunChartPainter.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <exception>

namespace quorvel::ui {

namespace {
// Points at the rendering engine's `pictureFolder_` only while `render` runs `draw`, and is null
// otherwise, so `picture()` outside a render returns false; being `thread_local`, renders on
// separate threads each see their own folder.
thread_local const std::string* gPictureFolder = nullptr;
}

QFont PrinterFont(const records::Font& f) {
    QString family = QString::fromStdString(f.family);
    // Only these three names are remapped; any other family is handed to QFont as written.
    if (family == "Times New Roman" || family == "Book Antiqua")
        family = QStringLiteral("Liberation Serif");
    else if (family == "Courier New")
        family = QStringLiteral("Liberation Mono");
    QFont font(family);
    font.setPointSizeF(f.points);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setKerning(false);
    return font;
}

QtCanvas::QtCanvas(QPainter& painter, QPagedPaintDevice& device)
    : painter_(painter), device_(device) {
    // A default Font is applied at once, so `textWidth` and `lineHeight` have a font before the
    // layout sets its own.
    setFont(records::Font{});
}

double QtCanvas::pageWidth() const {
    return device_.width();
}
double QtCanvas::pageHeight() const {
    return device_.height();
}
double QtCanvas::dotsPerInch() const {
    // For the engine's printer this is the 600 set in `render`.
    return device_.logicalDpiX();
}

void QtCanvas::setFont(const records::Font& font) {
    font_ = PrinterFont(font);
    painter_.setFont(font_);
}

double QtCanvas::textWidth(const std::string& text) const {
    // Measured with the device's metrics, not the screen's, so widths match what is printed.
    return QFontMetricsF(font_, &device_).horizontalAdvance(QString::fromStdString(text));
}

double QtCanvas::lineHeight() const {
    return QFontMetricsF(font_, &device_).height();
}

void QtCanvas::text(double x, double y, const std::string& text) {
    painter_.setPen(Qt::black);
    // Layouts give y as the top of the text line while `drawText` takes the baseline, so the
    // font's ascent is added.
    painter_.drawText(QPointF(x, y + QFontMetricsF(font_, &device_).ascent()),
                      QString::fromStdString(text));
}

void QtCanvas::line(double x1, double y1, double x2, double y2, double width) {
    // Widths are printer units of a 600-dot page: kept as thin on any resolution.
    QPen pen(Qt::black);
    // For example, width 2 stays 2 dots at 600 dpi and becomes 1 dot at 300 dpi, the same physical
    // thickness.
    pen.setWidthF(width * dotsPerInch() / 600.0);
    painter_.setPen(pen);
    painter_.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void QtCanvas::chart(double x, double y, double width, double height,
                     const records::PastRunChart& chart) {
    // An empty vitals list is passed as null, so the chart is painted without vital signs.
    PaintPastRunChart(painter_, QRectF(x, y, width, height), chart,
                      chart.vitals.empty() ? nullptr : &chart.vitals);
    // Restores the canvas font after the chart painter, so text drawn next uses the layout's font.
    painter_.setFont(font_);
}

bool QtCanvas::picture(double x, double y, const std::string& name) {
    // With no folder set or an empty one, nothing is drawn and the caller learns so from false.
    if (!gPictureFolder || gPictureFolder->empty())
        return false;
    const QImage image(QString::fromStdString(*gPictureFolder + "/" + name + ".png"));
    // A missing or unreadable file gives a null image.
    if (image.isNull())
        return false;
    // At its screen size (96 dots per inch) converted to the page's resolution.
    const double k = dotsPerInch() / 96.0;
    // For example, a 120-pixel-wide picture at 600 dpi gets k = 6.25 and is drawn 750 dots wide,
    // 1.25 inches.
    painter_.drawImage(QRectF(x, y, image.width() * k, image.height() * k), image);
    return true;
}

void QtCanvas::newPage() {
    device_.newPage();
    // `pages_` starts at 1 for the page the painter opens on, so one `newPage` makes it 2.
    ++pages_;
}

QtDocumentEngine::QtDocumentEngine(std::string pictureFolder)
    : pictureFolder_(std::move(pictureFolder)) {}

records::DocumentOutcome QtDocumentEngine::render(const records::DocumentTarget& target,
                                                  const records::DrawDocument& draw) {
    records::DocumentOutcome out;
    QPrinter printer(QPrinter::HighResolution);
    // The resolution that `QtCanvas::line`'s widths are defined against.
    printer.setResolution(600);
    printer.setPageOrientation(target.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // Full-page mode puts the origin at the paper's corner rather than inside the printable
    // margins, so layout coordinates span the whole sheet.
    printer.setFullPage(true);
    printer.setDocName(QString::fromStdString(target.title));
    printer.setCreator(QStringLiteral("Quorvel"));
    if (target.kind == records::DocumentTarget::Kind::Pdf) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(target.destination));
    } else {
        printer.setOutputFormat(QPrinter::NativeFormat);
        const QString queue = QString::fromStdString(target.destination);
        const QPrinterInfo info =
            queue.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(queue);
        if (info.isNull()) {
            out.message = queue.isEmpty() ? std::string("No printer is set up")
                                          : "The printer " + target.destination + " does not exist";
            return out;
        }
        printer.setPrinterName(info.printerName());
        // A copy count of zero or less is raised to one.
        printer.setCopyCount(std::max(1, target.page.copies));
    }
    // The paper chosen in the print dialog, once the printer (which brings its own) is set.
    if (target.page.paperWidthMm > 0 && target.page.paperHeightMm > 0) {
        printer.setPageSize(QPageSize(QSizeF(target.page.paperWidthMm, target.page.paperHeightMm),
                                      QPageSize::Millimeter));
        // Orientation is applied again after the custom paper size, so the chosen one holds for
        // that size.
        printer.setPageOrientation(target.landscape ? QPageLayout::Landscape
                                                    : QPageLayout::Portrait);
    }
    QPainter painter;
    // `begin` fails when the PDF file cannot be opened or the job is not accepted; the message
    // names which of the two applies.
    if (!painter.begin(&printer)) {
        out.message = target.kind == records::DocumentTarget::Kind::Pdf
                          ? "Unable to write to " + target.destination
                          : "The printer " + target.destination + " refused the job";
        return out;
    }
    QtCanvas canvas(painter, printer);
    // Set only here, after every early return, so no failed setup leaves it pointing at this
    // engine.
    gPictureFolder = &pictureFolder_;
    try {
        draw(canvas);
    } catch (const std::exception& e) {
        gPictureFolder = nullptr;
        // The job is aborted before the painter ends, and the exception's text becomes the
        // outcome's message.
        printer.abort();
        painter.end();
        out.message = e.what();
        return out;
    }
    gPictureFolder = nullptr;
    // A failing `end` or an error state after the last page makes the outcome a failure with no
    // page count.
    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        out.message = "The document could not be finished";
        return out;
    }
    out.ok = true;
    out.pages = canvas.pages();
    return out;
}

} // namespace quorvel::ui
