// Why an input named on the command line (a file, standard input, an
// upload) cannot be taken. Thrown by the readers of inputs (input.h,
// add_inputs.h, analysis.h); describeFailure (messages.h) says it in German.
#ifndef PENDRO_HOST_INPUT_ERROR_H_
#define PENDRO_HOST_INPUT_ERROR_H_

#include <cstddef>
#include <stdexcept>

namespace pendro::host {

enum class InputProblem {
  missing,           // no such file
  folder,            // a folder where a file is expected
  unreadable,        // reading failed
  empty,             // not one byte
  tooLarge,          // more than `limit` bytes
  notUtf8,           // a text that is not UTF-8
  notImage,          // an image signature without a readable image
  eInvoiceTooLarge,  // an e-invoice in XML of more than `limit` bytes
  notEInvoice,       // XML of an invoice that is no readable UBL or CII
  noEInvoiceData,    // an e-invoice whose data could not be read
  otherKind,         // neither PDF, image nor e-invoice: skipped, not broken
  notPdf,            // no readable PDF
};

class InputError : public std::runtime_error {
 public:
  // `limit`: the size limit of tooLarge and eInvoiceTooLarge;
  // `standardInput`: whether the input is standard input.
  explicit InputError(InputProblem problem, size_t limit = 0, bool standardInput = false)
      : std::runtime_error("input not taken"),
        problem_(problem),
        limit_(limit),
        standardInput_(standardInput) {}
  InputProblem problem() const { return problem_; }
  size_t limit() const { return limit_; }
  bool standardInput() const { return standardInput_; }

 private:
  InputProblem problem_;
  size_t limit_;
  bool standardInput_;
};

}  // namespace pendro::host

#endif  // PENDRO_HOST_INPUT_ERROR_H_
