// The XML of an e-invoice, which comes attached to a PDF from anyone: any
// bytes parse or give no invoice, and a parsed invoice lies over an
// analysis as an insight the record format can store.
#include "fuzz/fuzz_support.h"
#include "library/stored_document.h"
#include "understanding/e_invoice.h"
#include "understanding/e_invoice_insight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<pendro::EInvoice> invoice =
      pendro::EInvoiceReader::parse(pendro::fuzz::bytes(data, size));
  if (!invoice) return 0;
  PENDRO_FUZZ_CHECK(!invoice->number.empty());
  PENDRO_FUZZ_CHECK(invoice->lines.size() <= pendro::EInvoiceReader::maximumLines);
  (void)pendro::EInvoiceReader::sourceNote(*invoice);
  pendro::DocumentRecord record;
  record.filename = "a.pdf";
  record.insight = pendro::EInvoiceInsight::overlaid(pendro::DocumentInsight{}, *invoice);
  PENDRO_FUZZ_CHECK(pendro::decodeRecord(pendro::encodeRecord(record)).has_value());
  return 0;
}
