/*
 * RSA encryption of the login password.
 *
 * A small big-integer library: numbers are arrays of unsigned 16-bit digits,
 * least significant digit first, all of the same fixed length (maxDigits),
 * with a sign flag. On top of it, textbook RSA with the portal's public key:
 * the text is cut into blocks of chunkSize bytes, the first byte of a block
 * being its least significant, and each block is raised to the public
 * exponent modulo the key's modulus, with Barrett reduction.
 *
 * Evaluating this file yields the library object (see the last line).
 */

function newRSAUtil() {
    var RSAUtils = {};

    var biRadixBits = 16;
    var biRadix = 1 << biRadixBits; // 65536
    var maxDigitVal = biRadix - 1;

    var maxDigits;
    var ZERO_ARRAY;
    var bigZero, bigOne;

    // Every number made from now on has this many digits.
    function setMaxDigits(value) {
        maxDigits = value;
        ZERO_ARRAY = new Array(maxDigits);
        for (var i = 0; i < maxDigits; i++) {
            ZERO_ARRAY[i] = 0;
        }
        bigZero = new BigInt();
        bigOne = new BigInt();
        bigOne.digits[0] = 1;
    }
    RSAUtils.setMaxDigits = setMaxDigits;

    // new BigInt(true) leaves the digits to the caller.
    function BigInt(noDigits) {
        this.digits = noDigits === true ? null : ZERO_ARRAY.slice(0);
        this.isNeg = false;
    }

    function biCopy(x) {
        var result = new BigInt(true);
        result.digits = x.digits.slice(0);
        result.isNeg = x.isNeg;
        return result;
    }
    RSAUtils.biCopy = biCopy;

    function biFromNumber(n) {
        var result = new BigInt();
        result.isNeg = n < 0;
        n = Math.abs(n);
        for (var i = 0; n > 0; i++) {
            result.digits[i] = n & maxDigitVal;
            n = Math.floor(n / biRadix);
        }
        return result;
    }
    RSAUtils.biFromNumber = biFromNumber;

    // Index of the most significant non-zero digit; 0 for zero.
    function biHighIndex(x) {
        var result = x.digits.length - 1;
        while (result > 0 && x.digits[result] == 0) {
            result--;
        }
        return result;
    }
    RSAUtils.biHighIndex = biHighIndex;

    // Compares magnitudes: -1, 0 or 1.
    function biCompareAbs(x, y) {
        var n = Math.max(x.digits.length, y.digits.length);
        for (var i = n - 1; i >= 0; i--) {
            var a = x.digits[i] || 0;
            var b = y.digits[i] || 0;
            if (a != b) {
                return a > b ? 1 : -1;
            }
        }
        return 0;
    }

    function biIsZero(x) {
        return biHighIndex(x) == 0 && x.digits[0] == 0;
    }

    function biCompare(x, y) {
        if (x.isNeg != y.isNeg && !(biIsZero(x) && biIsZero(y))) {
            return x.isNeg ? -1 : 1;
        }
        var c = biCompareAbs(x, y);
        return x.isNeg ? -c : c;
    }
    RSAUtils.biCompare = biCompare;

    // |x| + |y|, the caller sets the sign.
    function addAbs(x, y) {
        var result = new BigInt();
        var n = Math.max(biHighIndex(x), biHighIndex(y)) + 1;
        var c = 0;
        for (var i = 0; i < n; i++) {
            var t = (x.digits[i] || 0) + (y.digits[i] || 0) + c;
            result.digits[i] = t & maxDigitVal;
            c = t >>> biRadixBits;
        }
        result.digits[n] = c;
        return result;
    }

    // |x| - |y| where |x| >= |y|, the caller sets the sign.
    function subtractAbs(x, y) {
        var result = new BigInt();
        var n = biHighIndex(x) + 1;
        var borrow = 0;
        for (var i = 0; i < n; i++) {
            var t = x.digits[i] - (y.digits[i] || 0) - borrow;
            if (t < 0) {
                t += biRadix;
                borrow = 1;
            } else {
                borrow = 0;
            }
            result.digits[i] = t;
        }
        return result;
    }

    function biAdd(x, y) {
        var result;
        if (x.isNeg == y.isNeg) {
            result = addAbs(x, y);
            result.isNeg = x.isNeg;
        } else if (biCompareAbs(x, y) >= 0) {
            result = subtractAbs(x, y);
            result.isNeg = x.isNeg;
        } else {
            result = subtractAbs(y, x);
            result.isNeg = y.isNeg;
        }
        if (biIsZero(result)) {
            result.isNeg = false;
        }
        return result;
    }
    RSAUtils.biAdd = biAdd;

    function biSubtract(x, y) {
        var negY = biCopy(y);
        negY.isNeg = !y.isNeg;
        return biAdd(x, negY);
    }
    RSAUtils.biSubtract = biSubtract;

    // Schoolbook product; digit products stay below 2^32, exact in a double.
    function biMultiply(x, y) {
        var result = new BigInt();
        var xd = x.digits, yd = y.digits, rd = result.digits;
        var n = biHighIndex(x);
        var t = biHighIndex(y);
        for (var i = 0; i <= t; i++) {
            var yi = yd[i];
            if (yi == 0) {
                continue;
            }
            var c = 0;
            var k = i;
            for (var j = 0; j <= n; j++, k++) {
                var uv = rd[k] + xd[j] * yi + c;
                rd[k] = uv & maxDigitVal;
                c = uv >>> biRadixBits;
            }
            rd[k] = c;
        }
        result.isNeg = x.isNeg != y.isNeg && !biIsZero(result);
        return result;
    }
    RSAUtils.biMultiply = biMultiply;

    // floor(|x| / 65536^n)
    function biDivideByRadixPower(x, n) {
        var result = new BigInt();
        for (var i = n, j = 0; i < x.digits.length; i++, j++) {
            result.digits[j] = x.digits[i];
        }
        result.isNeg = x.isNeg;
        return result;
    }
    RSAUtils.biDivideByRadixPower = biDivideByRadixPower;

    // |x| mod 65536^n
    function biModuloByRadixPower(x, n) {
        var result = new BigInt();
        for (var i = 0; i < n && i < x.digits.length; i++) {
            result.digits[i] = x.digits[i];
        }
        result.isNeg = x.isNeg;
        return result;
    }
    RSAUtils.biModuloByRadixPower = biModuloByRadixPower;

    function biShiftRight(x, n) {
        var result = new BigInt();
        var digitShift = Math.floor(n / biRadixBits);
        var bitShift = n % biRadixBits;
        var xd = x.digits;
        for (var i = digitShift, j = 0; i < xd.length; i++, j++) {
            var high = i + 1 < xd.length ? xd[i + 1] : 0;
            result.digits[j] = ((xd[i] >>> bitShift) | (high << (biRadixBits - bitShift))) & maxDigitVal;
        }
        result.isNeg = x.isNeg;
        return result;
    }
    RSAUtils.biShiftRight = biShiftRight;

    // Quotient and remainder of |x| / |y| by Knuth's long division over
    // 16-bit digits; y must not be zero. Both results are non-negative.
    function biDivideModulo(x, y) {
        var n = biHighIndex(y) + 1;
        var q = new BigInt();
        var r = new BigInt();
        if (biCompareAbs(x, y) < 0) {
            r = biCopy(x);
            r.isNeg = false;
            return [q, r];
        }
        var m = biHighIndex(x) + 1 - n;
        var i, j;

        if (n == 1) {
            var divisor = y.digits[0];
            var rest = 0;
            for (j = m; j >= 0; j--) {
                var part = rest * biRadix + x.digits[j];
                q.digits[j] = Math.floor(part / divisor);
                rest = part % divisor;
            }
            r.digits[0] = rest;
            return [q, r];
        }

        // Normalise so that the divisor's top digit has its high bit set.
        var shift = 0;
        while ((y.digits[n - 1] << shift) < biRadix / 2) {
            shift++;
        }
        var vn = new Array(n);
        for (i = n - 1; i > 0; i--) {
            vn[i] = ((y.digits[i] << shift) | (y.digits[i - 1] >>> (biRadixBits - shift))) & maxDigitVal;
        }
        vn[0] = (y.digits[0] << shift) & maxDigitVal;
        var un = new Array(m + n + 1);
        un[m + n] = x.digits[m + n - 1] >>> (biRadixBits - shift);
        for (i = m + n - 1; i > 0; i--) {
            un[i] = ((x.digits[i] << shift) | (x.digits[i - 1] >>> (biRadixBits - shift))) & maxDigitVal;
        }
        un[0] = (x.digits[0] << shift) & maxDigitVal;

        var vTop = vn[n - 1];
        var vNext = vn[n - 2];
        for (j = m; j >= 0; j--) {
            // Estimate the quotient digit from the top two digits; it is
            // at most one too large after this correction.
            var num = un[j + n] * biRadix + un[j + n - 1];
            var qhat = Math.floor(num / vTop);
            var rhat = num - qhat * vTop;
            while (qhat >= biRadix || qhat * vNext > rhat * biRadix + un[j + n - 2]) {
                qhat--;
                rhat += vTop;
                if (rhat >= biRadix) {
                    break;
                }
            }

            var borrow = 0;
            var t;
            for (i = 0; i < n; i++) {
                var p = qhat * vn[i] + borrow;
                borrow = Math.floor(p / biRadix);
                t = un[i + j] - (p & maxDigitVal);
                if (t < 0) {
                    t += biRadix;
                    borrow++;
                }
                un[i + j] = t;
            }
            t = un[j + n] - borrow;
            if (t < 0) {
                // One too many: add the divisor back.
                un[j + n] = t + biRadix;
                qhat--;
                var carry = 0;
                for (i = 0; i < n; i++) {
                    t = un[i + j] + vn[i] + carry;
                    un[i + j] = t & maxDigitVal;
                    carry = t >>> biRadixBits;
                }
                un[j + n] = (un[j + n] + carry) & maxDigitVal;
            } else {
                un[j + n] = t;
            }
            q.digits[j] = qhat;
        }

        for (i = 0; i < n; i++) {
            r.digits[i] = ((un[i] >>> shift) | (un[i + 1] << (biRadixBits - shift))) & maxDigitVal;
        }
        return [q, r];
    }
    RSAUtils.biDivideModulo = biDivideModulo;

    function biDivide(x, y) {
        return biDivideModulo(x, y)[0];
    }
    RSAUtils.biDivide = biDivide;

    function biModulo(x, y) {
        return biDivideModulo(x, y)[1];
    }
    RSAUtils.biModulo = biModulo;

    // Value of one key character: digits and letters in either case, as
    // base 36 reads them; anything else counts as zero.
    function charToHex(c) {
        if (c >= 48 && c <= 57) {
            return c - 48;
        }
        if (c >= 65 && c <= 90) {
            return c - 55;
        }
        if (c >= 97 && c <= 122) {
            return c - 87;
        }
        return 0;
    }

    function hexToDigit(s) {
        var result = 0;
        var sl = Math.min(s.length, 4);
        for (var i = 0; i < sl; i++) {
            result <<= 4;
            result |= charToHex(s.charCodeAt(i));
        }
        return result;
    }

    // Four characters per digit, read from the right-hand end.
    function biFromHex(s) {
        var result = new BigInt();
        for (var i = s.length, j = 0; i > 0; i -= 4, j++) {
            var start = Math.max(i - 4, 0);
            result.digits[j] = hexToDigit(s.substring(start, i));
        }
        return result;
    }
    RSAUtils.biFromHex = biFromHex;

    var hexChars = "0123456789abcdef";

    function digitToHex(n) {
        var result = "";
        for (var i = 0; i < 4; i++) {
            result = hexChars.charAt(n & 15) + result;
            n >>>= 4;
        }
        return result;
    }

    // Four characters for each digit from the highest non-zero one down.
    function biToHex(x) {
        var result = "";
        for (var i = biHighIndex(x); i >= 0; i--) {
            result += digitToHex(x.digits[i]);
        }
        return result;
    }
    RSAUtils.biToHex = biToHex;

    // Decimal reader, four decimal digits at a time.
    setMaxDigits(20);
    var decimalGroup = biFromNumber(10000);

    function biFromDecimal(s) {
        var isNeg = s.charAt(0) == "-";
        var i = isNeg ? 1 : 0;
        var result = new BigInt();
        var first = (s.length - i) % 4;
        if (first == 0) {
            first = 4;
        }
        for (; i < s.length; i += first, first = 4) {
            result = biMultiply(result, decimalGroup);
            result = biAdd(result, biFromNumber(parseInt(s.substr(i, first), 10)));
        }
        result.isNeg = isNeg && !biIsZero(result);
        return result;
    }
    RSAUtils.biFromDecimal = biFromDecimal;

    // Barrett reduction modulo m: mu is worked out once, so that reducing
    // a product needs two multiplications and no division.
    function BarrettMu(m) {
        this.modulus = biCopy(m);
        this.k = biHighIndex(this.modulus) + 1;
        var b2k = new BigInt();
        b2k.digits[2 * this.k] = 1;
        this.mu = biDivide(b2k, this.modulus);
        this.bkplus1 = new BigInt();
        this.bkplus1.digits[this.k + 1] = 1;
        this.modulo = barrettModulo;
        this.multiplyMod = barrettMultiplyMod;
        this.powMod = barrettPowMod;
    }

    // x mod m for 0 <= x < 65536^(2k).
    function barrettModulo(x) {
        var q1 = biDivideByRadixPower(x, this.k - 1);
        var q2 = biMultiply(q1, this.mu);
        var q3 = biDivideByRadixPower(q2, this.k + 1);
        var r1 = biModuloByRadixPower(x, this.k + 1);
        var r2term = biMultiply(q3, this.modulus);
        var r2 = biModuloByRadixPower(r2term, this.k + 1);
        var r = biSubtract(r1, r2);
        if (r.isNeg) {
            r = biAdd(r, this.bkplus1);
        }
        while (biCompare(r, this.modulus) >= 0) {
            r = biSubtract(r, this.modulus);
        }
        return r;
    }

    function barrettMultiplyMod(x, y) {
        return this.modulo(biMultiply(x, y));
    }

    // Square-and-multiply over the bits of y, lowest bit first.
    function barrettPowMod(x, y) {
        var result = biCopy(bigOne);
        var a = x;
        var k = y;
        while (true) {
            if ((k.digits[0] & 1) != 0) {
                result = this.multiplyMod(result, a);
            }
            k = biShiftRight(k, 1);
            if (biIsZero(k)) {
                break;
            }
            a = this.multiplyMod(a, a);
        }
        return result;
    }

    function RSAKeyPair(encryptionExponent, decryptionExponent, modulus) {
        this.e = biFromHex(encryptionExponent);
        this.d = biFromHex(decryptionExponent);
        this.m = biFromHex(modulus);
        // Two bytes per digit, one digit less than the modulus, so that
        // every block is smaller than it.
        this.chunkSize = 2 * biHighIndex(this.m);
        this.radix = 16;
        this.barrett = new BarrettMu(this.m);
    }

    RSAUtils.getKeyPair = function (encryptionExponent, decryptionExponent, modulus) {
        return new RSAKeyPair(encryptionExponent, decryptionExponent, modulus);
    };

    // Blocks of chunkSize character codes, zero-filled at the end, each
    // encrypted on its own and written in hexadecimal; blocks are joined by
    // single spaces.
    RSAUtils.encryptedString = function (key, s) {
        var codes = [];
        var sl = s.length;
        var i = 0;
        while (i < sl) {
            codes[i] = s.charCodeAt(i);
            i++;
        }
        while (codes.length % key.chunkSize != 0) {
            codes[i++] = 0;
        }

        var blocks = [];
        for (i = 0; i < codes.length; i += key.chunkSize) {
            var block = new BigInt();
            var j = 0;
            for (var k = i; k < i + key.chunkSize; j++) {
                block.digits[j] = codes[k++];
                block.digits[j] += codes[k++] << 8;
            }
            var crypt = key.barrett.powMod(block, key.e);
            blocks.push(biToHex(crypt));
        }
        return blocks.join(" ");
    };

    setMaxDigits(130);
    return RSAUtils;
}

newRSAUtil();
