#pragma once

#include <QString>

// The online-service site's suggestion form, "config.ini" keys beside the
// site's base address: the page sent as Referer and the form state its
// form engine issued for that form, which must come back unchanged. The
// defaults are those of the stand-in's demo world.
namespace ZelkFeedbackSettings {
inline const QString SuggestPageKey = QStringLiteral("onlineServiceSuggestPage");
inline const QString SuggestPageDefault = QStringLiteral("http://127.0.0.1:18081/suggest.cxml");
inline const QString FormStateKey = QStringLiteral("Feedback/FormViewState");
inline const QString FormStateDefault = QStringLiteral(
    "eNpVkU1v2zAMhv9KkfMa69vSoKqQKAnIoVvRpOsxCGw1M+DYQeQM27+fEvtSgAfyecmXEqif/576hz/pkrtxeFrhNVo9pKEZ2244Pq2u0+ejXD0bHcfLaTsdpjSnm9bk6/GY8nSrdLUwbZup2Bh7Pvf/1k1x1tWC9OvhmEy1TC3anem3a5/MdhZK661cw3g6dZOu7pp+SdPvsTXnMRe0FDp2qW+ziT/fXva/NuFjv93ZXfi237/ndNn4kiye0B9y/gLGYUrDVMBr17xfykMWL73J+ZpaQxARjwiX2CH0/R66WjT9YxyaZDxY6W0EHpgE7xVnSkgUAvAyrBj1hHAqaC24k9QrwQQQ4hTxUSkCHISKnLDgvMBY2Vo5yagEFSOjlqnAOFjGIhGlBaJzFIOjCtcCcQECEwTCSsydRSwijoXHNFAKCvPbpppGR4IkUMcYalAOuxhY4Di6sj4qXc2fmA833/U/YR6drQ==");
inline const QString ApplyPath = QStringLiteral("/Apply.cxml");
} // namespace ZelkFeedbackSettings
