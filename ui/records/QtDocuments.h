// The console's pages: the Canvas drawn with a QPainter on a QPrinter, and the DocumentEngine
// that sends a layout to a CUPS queue or into a PDF file written by Qt's own PDF engine.
// The layouts' font names map to metric-compatible free fonts: Times New Roman and Book Antiqua
// to Liberation Serif, Courier New to Liberation Mono.
#pragma once

#include "records/Canvas.h"
#include "records/Documents.h"

#include <QFont>

class QPainter;
class QPagedPaintDevice;

namespace quorvel::ui {

QFont PrinterFont(const records::Font& font);

class QtCanvas final : public records::Canvas {
public:
    // `device` is the printer (or PDF writer) the painter is active on.
    QtCanvas(QPainter& painter, QPagedPaintDevice& device);

    double pageWidth() const override;
    double pageHeight() const override;
    double dotsPerInch() const override;
    void setFont(const records::Font& font) override;
    double textWidth(const std::string& text) const override;
    double lineHeight() const override;
    void text(double x, double y, const std::string& text) override;
    void line(double x1, double y1, double x2, double y2, double width) override;
    void chart(double x, double y, double width, double height,
               const records::PastRunChart& chart) override;
    bool picture(double x, double y, const std::string& name) override;
    void newPage() override;

    int pages() const { return pages_; }

private:
    QPainter& painter_;
    QPagedPaintDevice& device_;
    QFont font_;
    int pages_ = 1;
};

class QtDocumentEngine final : public records::DocumentEngine {
public:
    // Pictures a layout asks for by name ("logo") are looked for as <name>.png in this folder.
    explicit QtDocumentEngine(std::string pictureFolder = {});
    records::DocumentOutcome render(const records::DocumentTarget& target,
                                    const records::DrawDocument& draw) override;

private:
    std::string pictureFolder_;
};

} // namespace quorvel::ui
