# Fits a small grid on the stackloss data and lists the observations that
# the fit down-weights at one grid point.
library(tirko)
x <- cbind(1, as.matrix(stackloss[, 1:3]))
y <- as.double(stackloss$stack.loss)
n <- nrow(x)
p <- ncol(x)
b0 <- unname(coef(lm.fit(x, y)))
lambda_beta <- c(0.5, 0.1, 0.01)
lambda_weight <- c(1, 0.3)
res <- .Call("TIRKO_GRID", x, y, "L1", "L1", lambda_beta, lambda_weight,
             b0, rep(0.5, n), 1e-10, 200, 1, NULL, NULL, PACKAGE = "tirko")
G <- length(lambda_beta) * length(lambda_weight)
g <- 2 * length(lambda_weight) - 1   # weight level 2, coefficient level 2
w <- res[[2]][g + 1 + (seq_len(n) - 1) * G]
cat("grid point", g, ": lambda_weight =", lambda_weight[g %% 2 + 1],
    ", lambda_beta =", lambda_beta[g %/% 2 + 1], "\n")
print(data.frame(observation = which(w < 1), weight = round(w[w < 1], 3)))
