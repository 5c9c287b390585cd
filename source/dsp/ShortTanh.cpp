/*
 * Fills the table of Taylor coefficients of tanh around each grid point, in long double and
 * rounded to float only at the end.
 */
#include "dsp/ShortTanh.h"

ShortTanh::detail::TanhTaylorGrid::TanhTaylorGrid()
{
    // derivative[k][m]: the coefficient of y^m in the k-th derivative of tanh.
    long double derivative[tanhTaylorTerms][tanhTaylorTerms + 1] {};
    derivative[0][1] = 1.0L;
    // Each derivative is a polynomial in y = tanh x: first 1 - y^2, then -2y + 2y^3. The k-th has
    // degree k + 1, so the last one just fits the array.
    for (int k = 1; k < tanhTaylorTerms; ++k)
        for (int m = 1; m <= tanhTaylorTerms; ++m)
        {
            // d/dx of y^m is m y^(m-1) (1 - y^2).
            const long double c = derivative[k - 1][m] * m;
            derivative[k][m - 1] += c;
            if (m + 1 <= tanhTaylorTerms)
                derivative[k][m + 1] -= c;
        }

    for (int i = 0; i <= tanhGridLast; ++i)
    {
        const long double y = std::tanh ((long double) i / tanhGridSteps);
        long double factorial = 1.0L;
        for (int k = 0; k < tanhTaylorTerms; ++k)
        {
            if (k > 0)
                factorial *= k;
            long double sum = 0.0L;
            for (int m = tanhTaylorTerms; m >= 0; --m)
                sum = sum * y + derivative[k][m];
            // At i = 0 the first four terms come out as 0, 1, 0 and -1/3.
            terms[i][k] = (float) (sum / factorial);
        }
    }
}

const ShortTanh::detail::TanhTaylorGrid ShortTanh::detail::tanhTaylorGrid;
