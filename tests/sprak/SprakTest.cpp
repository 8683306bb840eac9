#include "sprak/Sprak.h"

#include <gtest/gtest.h>

TEST (Sprak, TranslatesOnlyOnceLoadedAndEnglish)
{
    sprak::laddat() = true;
    sprak::lage() = true;
    EXPECT_EQ (sprak::tr (" takter"), " bars");
    EXPECT_EQ (sprak::trU ("Mönster "), "Pattern ");
    sprak::lage() = false;
    EXPECT_EQ (sprak::tr ("Mönster "), "Mönster ");
}
