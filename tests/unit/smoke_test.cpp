#include <gtest/gtest.h>

#include "commands/metadata/countries.h"

TEST(Smoke, CountriesLoad) { EXPECT_EQ(vd::load_embedded_countries().size(), 189u); }
