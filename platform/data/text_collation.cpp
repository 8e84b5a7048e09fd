// TTextCollation over ICU's collator for the default locale; byte order when ICU has none.
#include "platform/data/text_collation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cstring>

struct TTextCollation::Rules {
  std::unique_ptr<icu::Collator> collator;
};

TTextCollation::TTextCollation(bool case_insensitive) : rules_(std::make_unique<Rules>()) {
  UErrorCode status = U_ZERO_ERROR;
  // A process started without a language (the "C" locale) gets ICU's POSIX rules, which put
  // every capital before every small letter; the root order is the one a reader expects then.
  icu::Locale locale = icu::Locale::getDefault();
  if (std::strcmp(locale.getVariant(), "POSIX") == 0) locale = icu::Locale::getRoot();
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
  if (U_FAILURE(status) || !collator) return;
  rules_->collator = std::move(collator);
  // Secondary strength still tells accents apart but not case; tertiary tells both.
  rules_->collator->setStrength(case_insensitive ? icu::Collator::SECONDARY
                                                 : icu::Collator::TERTIARY);
}

TTextCollation::~TTextCollation() = default;

int TTextCollation::Compare(const std::string& a, const std::string& b) const {
  if (!rules_->collator) return a.compare(b);
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result = rules_->collator->compareUTF8(a, b, status);
  if (U_FAILURE(status)) return a.compare(b);
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}
