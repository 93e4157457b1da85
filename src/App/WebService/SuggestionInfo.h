#pragma once

#include <string>

// One suggestion as the feedback dialog hands it over.
struct SuggestionInfo
{
    std::wstring userId;      // "__UserID": the signed-in user's number
    std::wstring content;     // "__SuggestContent"
    std::wstring picturePath; // file part "__PicUrl": the local file as chosen, empty for none
    std::wstring categoryId;  // "__SuggestClassID"
};
