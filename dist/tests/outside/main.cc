// A program outside the pendro tree that uses the installed library
// modules: lists a library and analyses one of its PDFs.
//
//   outside <library folder>
#include <iostream>

#include "library/document_library.h"
#include "understanding/document_analyzer.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pendro::DocumentLibrary library(argv[1], false);
  std::vector<pendro::StoredDocument> documents = library.documents();
  std::cout << documents.size() << " documents\n";
  for (const pendro::StoredDocument& d : documents) {
    if (d.name != "Vertrag Telekom Mobilfunk") continue;
    pendro::DocumentAnalyzer::Analysis a = pendro::DocumentAnalyzer::analyze(d.url, d.date);
    std::cout << pendro::rawValue(a.insight.category) << "\n";
  }
  return 0;
}
