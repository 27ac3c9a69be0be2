// The page a printed layout draws on. Layouts decide every position, text, font and page break;
// the console implements this with a painter on a printer or a PDF file, the tests record the
// calls. Positions and sizes are in the page's device units (dots), from its top left corner.
#pragma once

#include <string>

namespace quorvel::records {

struct PastRunChart;

struct Font {
    std::string family = "Times New Roman"; // the console maps it to a metric-compatible font
    double points = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    virtual double pageWidth() const = 0;
    virtual double pageHeight() const = 0;
    virtual double dotsPerInch() const = 0;

    virtual void setFont(const Font& font) = 0;
    // Measured in the current font.
    virtual double textWidth(const std::string& text) const = 0;
    virtual double lineHeight() const = 0;

    // Text with its top left corner at (x, y), in the current font.
    virtual void text(double x, double y, const std::string& text) = 0;
    virtual void line(double x1, double y1, double x2, double y2, double width) = 0;
    // A run's chart filling the rectangle.
    virtual void chart(double x, double y, double width, double height,
                       const PastRunChart& chart) = 0;
    // A picture of the site (a logo) at its natural size; false when there is none.
    virtual bool picture(double x, double y, const std::string& name) = 0;
    virtual void newPage() = 0;
};

} // namespace quorvel::records
