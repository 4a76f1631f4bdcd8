/*
 * Turns the translated feedback strings from QString into the UTF-8 std::string fields of
 * ZxcvbnFeedbackTexts, eight s texts and seven w texts.
 */
#include "app/l10n/zxcvbn_texts.h"

namespace lockwren {

ZxcvbnFeedbackTexts zxcvbnFeedbackTexts(const AppLocalizations& l10n)
{
    ZxcvbnFeedbackTexts texts;
    // The s and w groups are numbered separately, so s1 and w1 are different entries and each
    // field takes the text of its own name.
    texts.s1 = l10n.zxcvbn_s1().toStdString();
    texts.s2 = l10n.zxcvbn_s2().toStdString();
    texts.s3 = l10n.zxcvbn_s3().toStdString();
    texts.s4 = l10n.zxcvbn_s4().toStdString();
    texts.s5 = l10n.zxcvbn_s5().toStdString();
    texts.s6 = l10n.zxcvbn_s6().toStdString();
    texts.s7 = l10n.zxcvbn_s7().toStdString();
    texts.s8 = l10n.zxcvbn_s8().toStdString();
    texts.w1 = l10n.zxcvbn_w1().toStdString();
    texts.w2 = l10n.zxcvbn_w2().toStdString();
    texts.w3 = l10n.zxcvbn_w3().toStdString();
    texts.w4 = l10n.zxcvbn_w4().toStdString();
    texts.w5 = l10n.zxcvbn_w5().toStdString();
    texts.w6 = l10n.zxcvbn_w6().toStdString();
    texts.w7 = l10n.zxcvbn_w7().toStdString();
    return texts;
}

} // namespace lockwren
