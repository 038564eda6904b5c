#pragma once

// Lets an edit take decimal digits only (typed or pasted), as the port edits of the upload
// dialog do. An empty edit stays allowed: the data exchange then rejects it with its prompt.

#include <QValidator>

class DigitsValidator final : public QValidator {
    Q_OBJECT
public:
    explicit DigitsValidator(QObject* parent = nullptr);

    State validate(QString& input, int& position) const override;
};
